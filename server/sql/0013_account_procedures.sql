-- Remote procedures of the account screens.

-- Whether an e-mail address has an account: 'registered' when it can sign in
-- with a password, 'passwordless' when it exists without one (it signs in
-- with an e-mail code), 'new' otherwise. Callable with the public key.
create or replace function public.email_signup_status(p_email text) returns text
language sql stable security definer set search_path = '' as $$
  select coalesce(
    (select case when coalesce(u.encrypted_password, '') <> '' then 'registered'
                 else 'passwordless' end
       from auth.users u
      where lower(u.email) = lower(btrim(p_email))
      order by (coalesce(u.encrypted_password, '') <> '') desc
      limit 1),
    'new')
$$;
revoke execute on function public.email_signup_status(text) from public;
grant execute on function public.email_signup_status(text) to anon, authenticated, service_role;

-- Deletes the caller's account and everything it owns: its projects and
-- teams (with their shots, days, comments, invites), its memberships, its
-- profile and its own avatar objects. Nobody else's data is touched.
create or replace function public.delete_my_account() returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  uid uuid := auth.uid();
begin
  if uid is null then
    raise exception 'permission denied: not signed in' using errcode = '42501';
  end if;
  delete from public.projects where owner_id = uid;
  delete from public.teams where owner_id = uid;
  if to_regclass('storage.objects') is not null then
    execute 'delete from storage.objects where bucket_id = ''avatars'' and split_part(name, ''/'', 1) = $1'
      using uid::text;
  end if;
  delete from auth.users where id = uid;
end;
$$;
revoke execute on function public.delete_my_account() from public;
grant execute on function public.delete_my_account() to authenticated, service_role;
